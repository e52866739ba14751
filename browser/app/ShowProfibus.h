// For the PROFIBUS picture: with QXFF_NIMBREL_SHOW_PROFIBUS set, the first
// PROFIBUS board is initialised and its first channel goes onto the bus
// with its stored bus parameters (no dialog); the channel is selected, so
// the list shows its stations with their ident numbers in details. With
// "<address>" the slave at that address has its blocks read and is selected;
// with "<link>/<address>" the DP/PA link's stations are read and then the
// blocks of the PA station at that address behind it. With "/ai" after
// either, that station's Analog Input dialog opens once its blocks are read;
// when the dialog has read every row, its picture is saved to the file
// QXFF_NIMBREL_DIALOG_SCREENSHOT names ("screenshot <file>" on stdout) and
// the dialog closes.
#pragma once

class CNimbrelDoc;

// One step, after each poll tick; does nothing without the variable.
void ShowProfibusStep(CNimbrelDoc* doc);
