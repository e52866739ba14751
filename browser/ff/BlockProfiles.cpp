/*
 * Holds a compile-time dictionary of function-block profiles and answers lookups by profile code.
 * Small builders turn a name and a type into one parameter record, macros string together the runs
 * that several blocks share, and each array lists one block so that the position in the array is
 * the relative index. A table ties code, parameter count, list and name together, and a
 * static_assert compares counts with list lengths, which lets the lookup index a list after
 * checking the count alone. The functions at the end search that table and change no state, so
 * they can be called in any order.
 */
#include "BlockProfiles.h"

#include <span>

namespace {

// Data type indices.
constexpr WORD kBool = 1, kU8 = 5, kU16 = 6, kU32 = 7, kFloat = 8, kVString = 9, kOString = 10, kBits = 14;
// Data structures and their sizes in bytes.
constexpr WORD kBlock = 64, kFloatStatus = 65, kDiscreteStatus = 66, kScaling = 68, kMode = 69, kAccess = 70,
               kAlarmFloat = 71, kAlarmDiscrete = 72, kEventUpdate = 73, kAlarmSummary = 74, kSimulateFloat = 82,
               kSimulateDiscrete = 83, kTest = 85;

// Supplies the size for Rec, so that a list entry names the structure alone. A structure without a
// case here gets size 0, and the static_assert further down compares list lengths, not sizes, so a
// new structure needs its own case.
constexpr BYTE StructureSize(WORD structure) {
  switch (structure) {
    case kBlock: return 62;
    case kFloatStatus: return 5;
    case kDiscreteStatus: return 2;
    case kScaling: return 11;
    case kMode: return 4;
    case kAccess: return 2;
    case kAlarmFloat: return 16;
    case kAlarmDiscrete: return 13;
    case kEventUpdate: return 14;
    case kAlarmSummary: return 8;
    case kSimulateFloat: return 11;
    case kSimulateDiscrete: return 5;
    case kTest: return 112;
    default: return 0;
  }
}

// The 7 is the object code of a simple variable. The caller gives the size because strings have no
// fixed one: TAG_DESC passes 32.
constexpr BlockParameter Var(const char* name, WORD type, BYTE size) { return {name, type, 7, size}; }
// The size is that of the whole array, not of an element: IN_ARRAY passes 16 for four floats of 4
// bytes.
constexpr BlockParameter Arr(const char* name, WORD type, BYTE size) { return {name, type, 8, size}; }
// For a record the type field carries the data structure index instead of a data type.
// Rec("XD_SCALE", kScaling) gives type 68, object code 9 and size 11.
constexpr BlockParameter Rec(const char* name, WORD structure) {
  return {name, structure, 9, StructureSize(structure)};
}
// This and the following shorthands fix type and size together, so a list entry can't pair a type
// with the wrong length.
constexpr BlockParameter Flt(const char* name) { return Var(name, kFloat, 4); }
constexpr BlockParameter U8(const char* name) { return Var(name, kU8, 1); }
constexpr BlockParameter U16(const char* name) { return Var(name, kU16, 2); }
constexpr BlockParameter U32(const char* name) { return Var(name, kU32, 4); }
constexpr BlockParameter Bits(const char* name) { return Var(name, kBits, 2); }
// A value with its status is a record, not a simple variable: FltSt("PV") takes 5 bytes with
// object code 9, while Flt("GAIN") takes 4 with object code 7.
constexpr BlockParameter FltSt(const char* name) { return Rec(name, kFloatStatus); }
constexpr BlockParameter DiscSt(const char* name) { return Rec(name, kDiscreteStatus); }

// Relative indices 0-6 of every standard block.
#define QX_HEAD(record)                                                                                         \
  Rec(record, kBlock), U16("ST_REV"), Var("TAG_DESC", kOString, 32), U16("STRATEGY"), U8("ALERT_KEY"),          \
      Rec("MODE_BLK", kMode), Bits("BLOCK_ERR")
// Expands to two array elements. The macros add entries without showing how many, so an edit to
// one shifts the indices behind it in each list that uses it and changes the counts needed in
// kProfiles.
#define QX_EVENTS Rec("UPDATE_EVT", kEventUpdate), Rec("BLOCK_ALM", kAlarmDiscrete)
// The four limit alarms of an analog block, priorities and limits first.
#define QX_LIMIT_SETTINGS                                                                                     \
  Flt("ALARM_HYS"), U8("HI_HI_PRI"), Flt("HI_HI_LIM"), U8("HI_PRI"), Flt("HI_LIM"), U8("LO_PRI"), Flt("LO_LIM"), \
      U8("LO_LO_PRI"), Flt("LO_LO_LIM")
// The alarm records follow the order of their settings: HI_HI, HI, LO, LO_LO. They are a macro of
// their own because the controllers and the ratio block put deviation limits between the settings
// and these records.
#define QX_LIMIT_ALARMS \
  Rec("HI_HI_ALM", kAlarmFloat), Rec("HI_ALM", kAlarmFloat), Rec("LO_ALM", kAlarmFloat), Rec("LO_LO_ALM", kAlarmFloat)
// Where a list has limit alarms too, this pair goes directly before QX_LIMIT_SETTINGS.
#define QX_ALARM_HEAD Rec("ALARM_SUM", kAlarmSummary), Bits("ACK_OPTION")
// The set point block of the control blocks: ramp rates and limits.
#define QX_SP_LIMITS Flt("SP_RATE_DN"), Flt("SP_RATE_UP"), Flt("SP_HI_LIM"), Flt("SP_LO_LIM")

// The order is the data: an entry's place is its relative index. QX_HEAD fills 0 to 6, so PV is 7,
// OUT 8 and CHANNEL 15. The length adds up as 7 head entries, 13 of its own, 2 events, 2 alarm
// head, 9 limit settings and 4 limit alarms, 37 in all.
constexpr BlockParameter kAnalogInput[] = {
    QX_HEAD("ANALOG_INPUT_BLOCK"),
    FltSt("PV"), FltSt("OUT"), Rec("SIMULATE", kSimulateFloat), Rec("XD_SCALE", kScaling), Rec("OUT_SCALE", kScaling),
    Rec("GRANT_DENY", kAccess), Bits("IO_OPTS"), Bits("STATUS_OPTS"), U16("CHANNEL"), U8("L_TYPE"), Flt("LOW_CUT"),
    Flt("PV_FTIME"), FltSt("FIELD_VAL"), QX_EVENTS, QX_ALARM_HEAD, QX_LIMIT_SETTINGS, QX_LIMIT_ALARMS,
};

// SP sits between PV and OUT here, so OUT is index 9 and not 8 as in the analog input. An index is
// therefore meaningful only together with its profile.
constexpr BlockParameter kAnalogOutput[] = {
    QX_HEAD("ANALOG_OUTPUT_BLOCK"),
    FltSt("PV"), FltSt("SP"), FltSt("OUT"), Rec("SIMULATE", kSimulateFloat), Rec("PV_SCALE", kScaling),
    Rec("XD_SCALE", kScaling), Rec("GRANT_DENY", kAccess), Bits("IO_OPTS"), Bits("STATUS_OPTS"), FltSt("READBACK"),
    FltSt("CAS_IN"), QX_SP_LIMITS, U16("CHANNEL"), Flt("FSTATE_TIME"), Flt("FSTATE_VAL"), FltSt("BKCAL_OUT"),
    FltSt("RCAS_IN"), U8("SHED_OPT"), FltSt("RCAS_OUT"), QX_EVENTS,
};

// The discrete counterpart of the analog input carries one alarm, so the three DISC entries stand
// where the analog list has its limit macros.
constexpr BlockParameter kDiscreteInput[] = {
    QX_HEAD("DISCRETE_INPUT_BLOCK"),
    DiscSt("PV_D"), DiscSt("OUT_D"), Rec("SIMULATE_D", kSimulateDiscrete), U16("XD_STATE"), U16("OUT_STATE"),
    Rec("GRANT_DENY", kAccess), Bits("IO_OPTS"), Bits("STATUS_OPTS"), U16("CHANNEL"), Flt("PV_FTIME"),
    DiscSt("FIELD_VAL_D"), QX_EVENTS, QX_ALARM_HEAD, U8("DISC_PRI"), U8("DISC_LIM"), Rec("DISC_ALM", kAlarmDiscrete),
};

// FSTATE_VAL_D is a bare byte without status, unlike the DiscSt entries around it, which take 2
// bytes.
constexpr BlockParameter kDiscreteOutput[] = {
    QX_HEAD("DISCRETE_OUTPUT_BLOCK"),
    DiscSt("PV_D"), DiscSt("SP_D"), DiscSt("OUT_D"), Rec("SIMULATE_D", kSimulateDiscrete), U16("PV_STATE"),
    U16("XD_STATE"), Rec("GRANT_DENY", kAccess), Bits("IO_OPTS"), Bits("STATUS_OPTS"), DiscSt("READBACK_D"),
    DiscSt("CAS_IN_D"), U16("CHANNEL"), Flt("FSTATE_TIME"), U8("FSTATE_VAL_D"), DiscSt("BKCAL_OUT_D"),
    DiscSt("RCAS_IN_D"), U8("SHED_OPT"), DiscSt("RCAS_OUT_D"), QX_EVENTS,
};

// It ends with the event pair and has no alarm entries. With the 4 entries of QX_SP_LIMITS the
// list comes to 33.
constexpr BlockParameter kBiasGain[] = {
    QX_HEAD("BIAS_GAIN_BLOCK"),
    FltSt("PV"), FltSt("SP"), FltSt("OUT"), Rec("PV_SCALE", kScaling), Rec("OUT_SCALE", kScaling),
    Rec("GRANT_DENY", kAccess), Bits("CONTROL_OPTS"), Bits("STATUS_OPTS"), FltSt("IN"), Flt("PV_FTIME"),
    FltSt("CAS_IN"), QX_SP_LIMITS, Flt("GAIN"), Flt("BAL_TIME"), FltSt("BKCAL_IN"), Flt("OUT_HI_LIM"),
    Flt("OUT_LO_LIM"), FltSt("BKCAL_OUT"), FltSt("RCAS_IN"), U8("SHED_OPT"), FltSt("RCAS_OUT"), QX_EVENTS,
};

// This block has no SP, so OUT follows PV at index 8 and the set point limits are left out as
// well.
constexpr BlockParameter kManualLoader[] = {
    QX_HEAD("MANUAL_LOADER_BLOCK"),
    FltSt("PV"), FltSt("OUT"), Rec("PV_SCALE", kScaling), Rec("OUT_SCALE", kScaling), Rec("GRANT_DENY", kAccess),
    Bits("CONTROL_OPTS"), Bits("STATUS_OPTS"), FltSt("IN"), Flt("PV_FTIME"), Flt("OUT_HI_LIM"), Flt("OUT_LO_LIM"),
    FltSt("BKCAL_IN"), FltSt("ROUT_IN"), FltSt("ROUT_OUT"), U8("SHED_OPT"), Rec("TRK_SCALE", kScaling),
    DiscSt("TRK_IN_D"), FltSt("TRK_VAL"), QX_EVENTS, QX_ALARM_HEAD, QX_LIMIT_SETTINGS, QX_LIMIT_ALARMS,
};

// PID and PD share their list; PD has a bias where PID has its reset time.
#define QX_CONTROLLER(record, integral)                                                                           \
  QX_HEAD(record), FltSt("PV"), FltSt("SP"), FltSt("OUT"), Rec("PV_SCALE", kScaling), Rec("OUT_SCALE", kScaling), \
      Rec("GRANT_DENY", kAccess), Bits("CONTROL_OPTS"), Bits("STATUS_OPTS"), FltSt("IN"), Flt("PV_FTIME"),        \
      U8("BYPASS"), FltSt("CAS_IN"), QX_SP_LIMITS, Flt("GAIN"), Flt(integral), Flt("BAL_TIME"), Flt("RATE"),       \
      FltSt("BKCAL_IN"), Flt("OUT_HI_LIM"), Flt("OUT_LO_LIM"), Flt("BKCAL_HYS"), FltSt("BKCAL_OUT"),              \
      FltSt("RCAS_IN"), FltSt("ROUT_IN"), U8("SHED_OPT"), FltSt("RCAS_OUT"), FltSt("ROUT_OUT"),                   \
      Rec("TRK_SCALE", kScaling), DiscSt("TRK_IN_D"), FltSt("TRK_VAL"), FltSt("FF_VAL"), Rec("FF_SCALE", kScaling), \
      Flt("FF_GAIN"), QX_EVENTS, QX_ALARM_HEAD, QX_LIMIT_SETTINGS, U8("DV_HI_PRI"), Flt("DV_HI_LIM"),              \
      U8("DV_LO_PRI"), Flt("DV_LO_LIM"), QX_LIMIT_ALARMS, Rec("DV_HI_ALM", kAlarmFloat), Rec("DV_LO_ALM", kAlarmFloat)

// Differs from the PID list in the record name and in the entry at index 24, which is BIAS here
// and RESET there. Both lists have 66 entries.
constexpr BlockParameter kProportionalDerivative[] = {QX_CONTROLLER("PD_BLOCK", "BIAS")};
// A change to QX_CONTROLLER alters this list and the PD list at once, so both of their counts in
// kProfiles must follow.
constexpr BlockParameter kPid[] = {QX_CONTROLLER("PID_BLOCK", "RESET")};

// Close to the controller list but not the same: IN_1 follows IN, BYPASS, RATE and the
// feed-forward entries are absent, and the deviation limits have no alarm records of their own.
// That is why it is written out and doesn't use QX_CONTROLLER.
constexpr BlockParameter kRatio[] = {
    QX_HEAD("RATIO_BLOCK"),
    FltSt("PV"), FltSt("SP"), FltSt("OUT"), Rec("PV_SCALE", kScaling), Rec("OUT_SCALE", kScaling),
    Rec("GRANT_DENY", kAccess), Bits("CONTROL_OPTS"), Bits("STATUS_OPTS"), FltSt("IN"), FltSt("IN_1"),
    Flt("PV_FTIME"), FltSt("CAS_IN"), QX_SP_LIMITS, Flt("GAIN"), Flt("BAL_TIME"), FltSt("BKCAL_IN"),
    Flt("OUT_HI_LIM"), Flt("OUT_LO_LIM"), Flt("BKCAL_HYS"), FltSt("BKCAL_OUT"), FltSt("RCAS_IN"), FltSt("ROUT_IN"),
    U8("SHED_OPT"), FltSt("RCAS_OUT"), FltSt("ROUT_OUT"), Rec("TRK_SCALE", kScaling), DiscSt("TRK_IN_D"),
    FltSt("TRK_VAL"), QX_EVENTS, QX_ALARM_HEAD, QX_LIMIT_SETTINGS, U8("DV_HI_PRI"), Flt("DV_HI_LIM"),
    U8("DV_LO_PRI"), Flt("DV_LO_LIM"), QX_LIMIT_ALARMS,
};

// The three BKCAL_SEL outputs stand in the order of the SEL inputs, SEL_1 at index 11 matching
// BKCAL_SEL_1 at 18.
constexpr BlockParameter kControlSelector[] = {
    QX_HEAD("CONTROL_SELECTOR_BLOCK"),
    FltSt("OUT"), Rec("OUT_SCALE", kScaling), Rec("GRANT_DENY", kAccess), Bits("STATUS_OPTS"), FltSt("SEL_1"),
    FltSt("SEL_2"), FltSt("SEL_3"), U8("SEL_TYPE"), FltSt("BKCAL_IN"), Flt("OUT_HI_LIM"), Flt("OUT_LO_LIM"),
    FltSt("BKCAL_SEL_1"), FltSt("BKCAL_SEL_2"), FltSt("BKCAL_SEL_3"), QX_EVENTS,
};

// Two profiles in kProfiles share this list, 0x010B and 0x0133, so an entry added here changes
// both counts. The identifying values stand together: MANUFAC_ID at 10, DEV_TYPE at 11, DEV_REV at
// 12 and DD_REV at 13.
constexpr BlockParameter kResource[] = {
    QX_HEAD("RESOURCE_BLOCK"),
    U8("RS_STATE"), Rec("TEST_RW", kTest), Var("DD_RESOURCE", kVString, 32), U32("MANUFAC_ID"), U16("DEV_TYPE"),
    U8("DEV_REV"), U8("DD_REV"), Rec("GRANT_DENY", kAccess), Bits("HARD_TYPES"), U8("RESTART"), Bits("FEATURES"),
    Bits("FEATURE_SEL"), Bits("CYCLE_TYPE"), Bits("CYCLE_SEL"), U32("MIN_CYCLE_T"), U16("MEMORY_SIZE"),
    U32("NV_CYCLE_T"), Flt("FREE_SPACE"), Flt("FREE_TIME"), U32("SHED_RCAS"), U32("SHED_ROUT"), U8("FAULT_STATE"),
    U8("SET_FSTATE"), U8("CLR_FSTATE"), U8("MAX_NOTIFY"), U8("LIM_NOTIFY"), U32("CONFIRM_TIME"), U8("WRITE_LOCK"),
    QX_EVENTS, QX_ALARM_HEAD, U8("WRITE_PRI"), Rec("WRITE_ALM", kAlarmDiscrete), U16("ITK_VER"),
};

// Up to XD_STATE it resembles the discrete output, but OUT_STATE is inserted before it, so the
// indices from there on differ by one or more. Two alarms close the list, each with its priority
// ahead of its record.
constexpr BlockParameter kDeviceControl[] = {
    QX_HEAD("DEVICE_CONTROL_BLOCK"),
    DiscSt("PV_D"), DiscSt("SP_D"), DiscSt("OUT_D"), Rec("SIMULATE_D", kSimulateDiscrete), U16("PV_STATE"),
    U16("OUT_STATE"), U16("XD_STATE"), Rec("GRANT_DENY", kAccess), Bits("IO_OPTS"), Bits("STATUS_OPTS"),
    DiscSt("READBACK_D"), DiscSt("CAS_IN_D"), U16("CHANNEL"), Flt("FSTATE_TIME"), U8("FSTATE_VAL_D"),
    DiscSt("BKCAL_OUT_D"), DiscSt("RCAS_IN_D"), U8("SHED_OPT"), DiscSt("RCAS_OUT_D"), DiscSt("FIELD_VAL_D"),
    DiscSt("TRK_IN_D"), DiscSt("TRK_VAL_D"), DiscSt("INTERLOCK_D"), DiscSt("PERMISSIVE_D"), DiscSt("RESET_D"),
    DiscSt("SHUTDOWN_D"), DiscSt("IGNORE_PV_D"), Flt("TRAVEL_TIME"), Flt("TRAVEL_TIMER"), Bits("DC_OPTS"),
    Flt("IGNORE_TIME"),
    Bits("FAILED_ACTIVE"), U8("FAILED_STATE"), Flt("FAILED_TIME"),
    QX_EVENTS, QX_ALARM_HEAD, U8("DISC_PRI"), U8("DISC_LIM"), Rec("DISC_ALM", kAlarmDiscrete), U8("FAIL_PRI"),
    Rec("FAIL_ALM", kAlarmDiscrete),
};

// IN_ARRAY at index 16 and OUT_ARRAY at 17 hold four floats each. They are single parameters with
// object code 8, so each counts once towards the 25.
constexpr BlockParameter kOutputSplitter[] = {
    QX_HEAD("OUTPUT_SPLITTER_BLOCK"),
    FltSt("SP"), FltSt("OUT_1"), FltSt("OUT_2"), Rec("OUT_1_RANGE", kScaling), Rec("OUT_2_RANGE", kScaling),
    Rec("GRANT_DENY", kAccess), Bits("STATUS_OPTS"), FltSt("CAS_IN"), FltSt("BKCAL_OUT"), Arr("IN_ARRAY", kFloat, 16),
    Arr("OUT_ARRAY", kFloat, 16), U8("LOCKVAL"), FltSt("BKCAL_1_IN"), FltSt("BKCAL_2_IN"), Flt("BAL_TIME"),
    Flt("HYSTVAL"), QX_EVENTS,
};

// Each curve is one array parameter of 84 bytes, which is 21 floats. CURVE_X is index 15 and
// CURVE_Y 16.
constexpr BlockParameter kSignalCharacterizer[] = {
    QX_HEAD("SIGNAL_CHARACTERIZER_BLOCK"),
    FltSt("OUT_1"), FltSt("OUT_2"), Rec("X_RANGE", kScaling), Rec("Y_RANGE", kScaling), Rec("GRANT_DENY", kAccess),
    FltSt("IN_1"), FltSt("IN_2"), Var("SWAP_2", kBool, 1), Arr("CURVE_X", kFloat, 84), Arr("CURVE_Y", kFloat, 84),
    QX_EVENTS,
};

// LEAD_TIME and LAG_TIME take indices 14 and 15, which puts BYPASS at 16.
constexpr BlockParameter kLeadLag[] = {
    QX_HEAD("LEAD_LAG_BLOCK"),
    FltSt("OUT"), Rec("OUT_SCALE", kScaling), Rec("GRANT_DENY", kAccess), Bits("CONTROL_OPTS"), Bits("STATUS_OPTS"),
    FltSt("IN"), DiscSt("FOLLOW"), Flt("LEAD_TIME"), Flt("LAG_TIME"), U8("BYPASS"), QX_EVENTS,
};

// The same as the lead-lag list except that one DEAD_TIME replaces its two times, so BYPASS moves
// up to 15 and the count is 18 instead of 19.
constexpr BlockParameter kDeadtime[] = {
    QX_HEAD("DEADTIME_BLOCK"),
    FltSt("OUT"), Rec("OUT_SCALE", kScaling), Rec("GRANT_DENY", kAccess), Bits("CONTROL_OPTS"), Bits("STATUS_OPTS"),
    FltSt("IN"), DiscSt("FOLLOW"), Flt("DEAD_TIME"), U8("BYPASS"), QX_EVENTS,
};

// TOTAL_SP comes right after the head, so index 7 is a plain float here and OUT is 8.
constexpr BlockParameter kIntegrator[] = {
    QX_HEAD("INTEGRATOR_BLOCK"),
    Flt("TOTAL_SP"), FltSt("OUT"), Rec("OUT_RANGE", kScaling), Rec("GRANT_DENY", kAccess), Bits("STATUS_OPTS"),
    FltSt("IN_1"), FltSt("IN_2"), DiscSt("OUT_TRIP"), DiscSt("OUT_PTRIP"), U8("TIME_UNIT1"), U8("TIME_UNIT2"),
    Flt("UNIT_CONV"), Flt("PULSE_VAL1"), Flt("PULSE_VAL2"), Var("REV_FLOW1", kBool, 1), Var("REV_FLOW2", kBool, 1),
    DiscSt("RESET_IN"), Flt("STOTAL"), Flt("RTOTAL"), Flt("SRTOTAL"), Flt("SSP"), U8("INTEG_TYPE"),
    Bits("INTEG_OPTS"), Flt("CLOCK_PER"), Flt("PRE_TRIP"), Flt("N_RESET"), Flt("PCT_INCL"), Flt("GOOD_LIM"),
    Flt("UNCERT_LIM"), U8("OP_CMD_INT"), Flt("OUTAGE_LIM"), DiscSt("RESET_CONFIRM"), QX_EVENTS,
};

// DURATION at index 20 and RAMP_END at 21 take 40 bytes each, ten floats. The list has the alarm
// head but no limit settings; its one alarm is the DEV pair at the end.
constexpr BlockParameter kSetpointRamp[] = {
    QX_HEAD("SETPOINT_RAMP_GENERATOR_BLOCK"),
    FltSt("PV"), FltSt("OUT"), Rec("OUT_RANGE", kScaling), Rec("GRANT_DENY", kAccess), Bits("SPG_OPTS"),
    Bits("STATUS_OPTS"), Var("PAUSE", kBool, 1), U8("PAUSE_CAUSE"), DiscSt("PAUSE_IN"), FltSt("BKCAL_IN"),
    DiscSt("RESET_IN"), U8("START_TYPE"), Flt("START_VAL"), Arr("DURATION", kFloat, 40), Arr("RAMP_END", kFloat, 40),
    U8("OP_CMD_SPG"), U8("STEP_POS"), Flt("TIME_POS"), Flt("TIME_POS_T"), U8("SEGMENT"), Flt("SEGMENT_TIME"),
    U8("END_TYPE"), U8("PRESET_POS"), Flt("PRESET_TIME"), Flt("DEV_LIM"), Flt("OUTAGE_LIM"), Flt("BAL_TIME"),
    QX_EVENTS, QX_ALARM_HEAD,
    U8("DEV_PRI"), Rec("DEV_ALM", kAlarmFloat),
};

// The four inputs and the four DISABLE entries run in step: IN_n is index 10 + n and DISABLE_n is
// 14 + n, so IN_2 at 12 belongs to DISABLE_2 at 16.
constexpr BlockParameter kInputSelector[] = {
    QX_HEAD("INPUT_SELECTOR_BLOCK"),
    FltSt("OUT"), Rec("OUT_RANGE", kScaling), Rec("GRANT_DENY", kAccess), Bits("STATUS_OPTS"), FltSt("IN_1"),
    FltSt("IN_2"), FltSt("IN_3"), FltSt("IN_4"), DiscSt("DISABLE_1"), DiscSt("DISABLE_2"), DiscSt("DISABLE_3"),
    DiscSt("DISABLE_4"), U8("SELECT_TYPE"), U8("MIN_GOOD"), DiscSt("SELECTED"), DiscSt("OP_SELECT"), QX_EVENTS,
};

// Has INPUT_OPTS and no STATUS_OPTS. Bias and gain alternate for inputs 1 to 3, so BIAS_IN_2 is
// index 23 and GAIN_IN_2 is 24.
constexpr BlockParameter kArithmetic[] = {
    QX_HEAD("ARITHMETIC_BLOCK"),
    FltSt("PV"), FltSt("OUT"), FltSt("PRE_OUT"), Rec("PV_SCALE", kScaling), Rec("OUT_RANGE", kScaling),
    Rec("GRANT_DENY", kAccess), Bits("INPUT_OPTS"), FltSt("IN"), FltSt("IN_LO"), FltSt("IN_1"), FltSt("IN_2"),
    FltSt("IN_3"), Flt("RANGE_HI"), Flt("RANGE_LO"), Flt("BIAS_IN_1"), Flt("GAIN_IN_1"), Flt("BIAS_IN_2"),
    Flt("GAIN_IN_2"), Flt("BIAS_IN_3"), Flt("GAIN_IN_3"), Flt("COMP_HI_LIM"), Flt("COMP_LO_LIM"), U8("ARITH_TYPE"),
    Flt("BAL_TIME"), Flt("BIAS"), Flt("GAIN"), Flt("OUT_HI_LIM"), Flt("OUT_LO_LIM"), QX_EVENTS,
};

// CHANNEL comes first at index 7, so OUT_Dn is index 7 + n: OUT_D1 is 8 and OUT_D8 is 15.
constexpr BlockParameter kMultipleDiscreteInput[] = {
    QX_HEAD("MULTIPLE_DISCRETE_INPUT_BLOCK"),
    U16("CHANNEL"), DiscSt("OUT_D1"), DiscSt("OUT_D2"), DiscSt("OUT_D3"), DiscSt("OUT_D4"), DiscSt("OUT_D5"),
    DiscSt("OUT_D6"), DiscSt("OUT_D7"), DiscSt("OUT_D8"), QX_EVENTS,
};

// Input n is index 7 + n and its fault state value 17 + n, so IN_D3 at 10 goes with FSTATE_VAL_D3
// at 20.
constexpr BlockParameter kMultipleDiscreteOutput[] = {
    QX_HEAD("MULTIPLE_DISCRETE_OUTPUT_BLOCK"),
    U16("CHANNEL"), DiscSt("IN_D1"), DiscSt("IN_D2"), DiscSt("IN_D3"), DiscSt("IN_D4"), DiscSt("IN_D5"),
    DiscSt("IN_D6"), DiscSt("IN_D7"), DiscSt("IN_D8"), Bits("MO_OPTS"), Flt("FSTATE_TIME"), U8("FSTATE_VAL_D1"),
    U8("FSTATE_VAL_D2"), U8("FSTATE_VAL_D3"), U8("FSTATE_VAL_D4"), U8("FSTATE_VAL_D5"), U8("FSTATE_VAL_D6"),
    U8("FSTATE_VAL_D7"), U8("FSTATE_VAL_D8"), Bits("FSTATE_STATUS"), QX_EVENTS,
};

// Laid out like the multiple discrete input, with 5-byte float records in place of the 2-byte
// discrete ones.
constexpr BlockParameter kMultipleAnalogInput[] = {
    QX_HEAD("MULTIPLE_ANALOG_INPUT_BLOCK"),
    U16("CHANNEL"), FltSt("OUT_1"), FltSt("OUT_2"), FltSt("OUT_3"), FltSt("OUT_4"), FltSt("OUT_5"), FltSt("OUT_6"),
    FltSt("OUT_7"), FltSt("OUT_8"), QX_EVENTS,
};

// The indices match those of the multiple discrete output, but each fault state value is a 4-byte
// float here and a single byte there.
constexpr BlockParameter kMultipleAnalogOutput[] = {
    QX_HEAD("MULTIPLE_ANALOG_OUTPUT_BLOCK"),
    U16("CHANNEL"), FltSt("IN_1"), FltSt("IN_2"), FltSt("IN_3"), FltSt("IN_4"), FltSt("IN_5"), FltSt("IN_6"),
    FltSt("IN_7"), FltSt("IN_8"), Bits("MO_OPTS"), Flt("FSTATE_TIME"), Flt("FSTATE_VAL1"), Flt("FSTATE_VAL2"),
    Flt("FSTATE_VAL3"), Flt("FSTATE_VAL4"), Flt("FSTATE_VAL5"), Flt("FSTATE_VAL6"), Flt("FSTATE_VAL7"),
    Flt("FSTATE_VAL8"), Bits("FSTATE_STATUS"), QX_EVENTS,
};

#undef QX_CONTROLLER
#undef QX_SP_LIMITS
#undef QX_ALARM_HEAD
#undef QX_LIMIT_ALARMS
#undef QX_LIMIT_SETTINGS
#undef QX_EVENTS
#undef QX_HEAD

// One row of the dictionary. The list is a view of a constexpr array above, so a row owns nothing
// and copying it is cheap.
struct Profile {
  WORD code;
  // Kept beside the list although the list knows its length: stating it separately gives the
  // static_assert something to compare, so an entry dropped from a list stops the build.
  WORD parameters;
  std::span<const BlockParameter> list;  // as long as `parameters`
  const wchar_t* name;                   // the enhanced name; the standard one is without "Enhanced "
};
// Rows are found by their code, so the gaps between codes do no harm. Row order is what
// BlockProfileCode exposes to callers. Each name must begin with "Enhanced ", because
// MakeBlockName cuts those nine characters off without looking.
constexpr Profile kProfiles[] = {
    {0x0101, 37, kAnalogInput, L"Enhanced Analog Input (AI)"},
    {0x0102, 31, kAnalogOutput, L"Enhanced Analog Output (AO)"},
    {0x0103, 25, kDiscreteInput, L"Enhanced Discrete Input (DI)"},
    {0x0104, 27, kDiscreteOutput, L"Enhanced Discrete Output (DO)"},
    {0x0105, 33, kBiasGain, L"Enhanced Bias/Gain (BG)"},
    {0x0106, 42, kManualLoader, L"Enhanced Manual Loader (ML)"},
    {0x0107, 66, kProportionalDerivative, L"Enhanced Proportional-Differential (PD)"},
    {0x0108, 66, kPid, L"Enhanced Proportional-Integral-Differential (PID)"},
    {0x0109, 59, kRatio, L"Enhanced Ratio (RA)"},
    {0x010A, 23, kControlSelector, L"Enhanced Control Selector (CS)"},
    {0x010B, 42, kResource, L"Enhanced Resource (RB)"},
    {0x011B, 50, kDeviceControl, L"Enhanced Device Control (DC)"},
    {0x011C, 25, kOutputSplitter, L"Enhanced Output Splitter (OS)"},
    {0x011D, 19, kSignalCharacterizer, L"Enhanced Signal Characterizer (SC)"},
    {0x011E, 19, kLeadLag, L"Enhanced Lead Lag (LL)"},
    {0x011F, 18, kDeadtime, L"Enhanced Deadtime (DT)"},
    {0x0120, 41, kIntegrator, L"Enhanced Integrator (IT)"},
    {0x0125, 40, kSetpointRamp, L"Enhanced Setpoint Ramp Generator (SPG)"},
    {0x0126, 25, kInputSelector, L"Enhanced Input Selector (IS)"},
    {0x0127, 37, kArithmetic, L"Enhanced Arithmetic (AR)"},
    {0x012E, 18, kMultipleDiscreteInput, L"Enhanced Multiple Discrete Input (MDI)"},
    {0x012F, 29, kMultipleDiscreteOutput, L"Enhanced Multiple Discrete Output (MDO)"},
    {0x0130, 18, kMultipleAnalogInput, L"Enhanced Multiple Analog Input (MAI)"},
    {0x0131, 29, kMultipleAnalogOutput, L"Enhanced Multiple Analog Output (MAO)"},
    {0x0133, 42, kResource, L"Enhanced Resource 2 (RB2)"},
};

// Runs in the compiler. Without it a list shorter than its count would let FindBlockParameter read
// past the end of the array.
constexpr bool ListsMatchTheirCounts() {
  for (const Profile& p : kProfiles)
    if (p.list.size() != p.parameters) return false;
  return true;
}
static_assert(ListsMatchTheirCounts(), "a parameter list is not as long as its block's parameter count");

// A linear search through the 25 rows. The pointer returned refers to static data and stays valid
// for the whole run; null means that the dictionary has no such code.
const Profile* FindProfile(WORD code) {
  // No row has bit 15 set, so this saves the search and keeps such codes apart even if a row were
  // added for one.
  if (code & 0x8000) return nullptr;  // a maker's own
  for (const Profile& p : kProfiles)
    if (p.code == code) return &p;
  return nullptr;
}

}  // namespace

// The pointer refers to the static tables; callers don't free it.
const BlockParameter* FindBlockParameter(WORD relativeIndex, WORD profile) {
  const Profile* p = FindProfile(profile);
  // The profile test has to come first, since the count is read through p. For the analog input,
  // index 36 is the last one accepted and 37 gives null.
  if (!p || relativeIndex >= p->parameters) return nullptr;
  return &p->list[relativeIndex];
}

// 0 can't be confused with a real answer, as each row has a count of at least 18.
WORD ProfileParameterCount(WORD profile) {
  const Profile* p = FindProfile(profile);
  return p ? p->parameters : 0;
}

// Tries three cases in order: a maker's code, a code in the dictionary, and a code unknown to it.
// The revision has no influence on the first.
CString MakeBlockName(WORD profile, WORD revision) {
  CString name;
  if (profile & 0x8000) {
    name.Format(L"custom block (%04X)", profile);
    return name;
  }
  // Just the high byte counts: revision 0x0105 gives 1 and so enhanced, while 0x0005 gives 0 and
  // so standard.
  const bool enhanced = (revision >> 8) != 0;
  // "Enhanced " is nine characters long, so skipping them turns "Enhanced Analog Input (AI)" into
  // "Analog Input (AI)".
  if (const Profile* p = FindProfile(profile)) return enhanced ? CString(p->name) : CString(p->name + 9);
  // The inserted word brings its own blanks, which is why the format has none around %s. Code
  // 0x0199 gives "unknown enhanced block (0199)" or "unknown block (0199)".
  name.Format(L"unknown%sblock (%04X)", enhanced ? L" enhanced " : L" ", profile);
  return name;
}

int BlockProfileCount() { return static_cast<int>(std::size(kProfiles)); }

// n is a row number, not a profile code: 0 gives 0x0101. Outside the table the result is 0, which
// no row uses as its code.
WORD BlockProfileCode(int n) { return n >= 0 && n < BlockProfileCount() ? kProfiles[n].code : 0; }
