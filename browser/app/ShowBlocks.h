// For the demo's picture: with QXFF_NIMBREL_SHOW_BLOCKS=<node address>, the
// first FF USB interface's channel goes online with its stored link
// settings (no dialog), and once the device at that address is identified
// its blocks are read and it is selected, so the list shows them in details.
#pragma once

class CNimbrelDoc;

// One step, after each poll tick; does nothing without the variable.
void ShowBlocksStep(CNimbrelDoc* doc);
