#pragma once
// The window program's default error display: a message box with the
// error's text, over the active window.
void InstallErrorBox();
