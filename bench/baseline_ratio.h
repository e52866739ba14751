// A benchmark program that measures a subject beside its baseline prints,
// after the usual report, "ratio <subject> / <baseline>: X" for each pair:
// the subject's mean real time per iteration over the baseline's, and in
// brackets the same of their CPU times, which a shared machine's load moves
// less; it says nothing where a benchmark sets its own times (UseManualTime)
// (on stderr when the report is JSON or CSV). Names are the names given
// to BENCHMARK();
// a pair whose side did not run (filtered out or failed) prints
// "not measured".
//
//   QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_Subject", "BM_Baseline"});
//
// A program whose goal is a ratio a benchmark works out itself (a counter,
// such as a median of ratios) prints that counter after the pairs, as
// "ratio <benchmark> <counter>: X":
//
//   QX_BENCHMARK_MAIN_WITH_RATIOS_THEN_COUNTER("BM_Subject", "counter", {"BM_Subject", "BM_Baseline"});
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qxbench {

struct BaselinePair {
  const char* subject;
  const char* baseline;
};

struct CounterRatio {
  const char* benchmark;
  const char* counter;
};

// Passes every report on to the display reporter the command line chose and
// keeps each benchmark's real times per iteration.
class RealTimeRecorder : public benchmark::BenchmarkReporter {
 public:
  explicit RealTimeRecorder(benchmark::BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    display_->ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.run_type == Run::RT_Iteration)
        for (const auto& [name, counter] : run.counters) counters_[run.run_name.function_name][name] = counter.value;
      Times& t = times_[run.run_name.function_name];
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      double cpuSeconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Iteration) {
        t.sum += seconds;
        t.cpuSum += cpuSeconds;
        ++t.count;
      } else if (run.aggregate_name == "mean") {
        t.mean = seconds;  // the only time left when aggregates alone are reported
        t.cpuMean = cpuSeconds;
      }
    }
  }
  void Finalize() override { display_->Finalize(); }

  // Mean seconds per iteration, or a negative value when it did not run.
  double Mean(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end()) return -1;
    if (it->second.count > 0) return it->second.sum / it->second.count;
    return it->second.mean;
  }
  // A counter of the last run of a benchmark; false when there is none.
  bool Counter(const std::string& benchmark, const std::string& name, double* value) const {
    auto b = counters_.find(benchmark);
    if (b == counters_.end()) return false;
    auto c = b->second.find(name);
    if (c == b->second.end()) return false;
    *value = c->second;
    return true;
  }
  // The same of CPU time.
  double CpuMean(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end()) return -1;
    if (it->second.count > 0) return it->second.cpuSum / it->second.count;
    return it->second.cpuMean;
  }

 private:
  struct Times {
    double sum = 0;
    double cpuSum = 0;
    int count = 0;
    double mean = -1;
    double cpuMean = -1;
  };
  benchmark::BenchmarkReporter* display_;
  std::map<std::string, Times> times_;
  std::map<std::string, std::map<std::string, double>> counters_;
};

inline int RunWithBaselineRatios(int argc, char** argv, std::initializer_list<BaselinePair> pairs,
                                 const CounterRatio* last = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::BenchmarkReporter* display = benchmark::CreateDefaultDisplayReporter();
  RealTimeRecorder recorder(display);
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  // Below the console table; beside JSON or CSV output it would spoil the file.
  const bool console = dynamic_cast<benchmark::ConsoleReporter*>(display) != nullptr;
  std::ostream& out = console ? display->GetOutputStream() : display->GetErrorStream();
  for (const BaselinePair& p : pairs) {
    double subject = recorder.Mean(p.subject);
    double baseline = recorder.Mean(p.baseline);
    double cpuSubject = recorder.CpuMean(p.subject);
    double cpuBaseline = recorder.CpuMean(p.baseline);
    char ratio[64] = "not measured";
    if (subject >= 0 && baseline > 0 && cpuSubject >= 0 && cpuBaseline > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f (cpu %.2f)", subject / baseline, cpuSubject / cpuBaseline);
    else if (subject >= 0 && baseline > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f", subject / baseline);
    out << "ratio " << p.subject << " / " << p.baseline << ": " << ratio << std::endl;
  }
  if (last) {
    double value = 0;
    char ratio[64] = "not measured";
    if (recorder.Counter(last->benchmark, last->counter, &value)) std::snprintf(ratio, sizeof ratio, "%.2f", value);
    out << "ratio " << last->benchmark << " " << last->counter << ": " << ratio << std::endl;
  }
  return 0;
}

}  // namespace qxbench

#define QX_BENCHMARK_MAIN_WITH_RATIOS_THEN_COUNTER(benchmark, counter, ...)  \
  int main(int argc, char** argv) {                                          \
    static const qxbench::CounterRatio kLast = {benchmark, counter};         \
    return qxbench::RunWithBaselineRatios(argc, argv, {__VA_ARGS__}, &kLast); \
  }                                                                          \
  int main(int, char**)

#define QX_BENCHMARK_MAIN_WITH_RATIOS(...)                                   \
  int main(int argc, char** argv) {                                          \
    return qxbench::RunWithBaselineRatios(argc, argv, {__VA_ARGS__});         \
  }                                                                          \
  int main(int, char**)
