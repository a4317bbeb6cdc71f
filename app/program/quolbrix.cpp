// SPDX-License-Identifier: MIT
// The program is the gadget library with the layer's main(), which starts
// the toolkit, installs the desktop services and calls WinMain.

// One panel per desktop session: a second start shows the running one and
// ends (the name is the desktop entry's id).
extern "C" const char* LayerSingleInstanceName() { return "org.quolbrix.Quolbrix"; }

extern "C" const char* LayerProgramDescription() {
    return "A countdown panel drawn like an illuminated seven-segment display (see quolbrix(1)).";
}
