// The program is the gadget library with the layer's main(), which starts
// the toolkit, installs the desktop services and calls WinMain.
