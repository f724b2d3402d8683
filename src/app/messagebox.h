#pragma once

// Makes the operator channel of the workstation a message box over the
// active window, titled as that window.
void installMessageBoxChannel();
