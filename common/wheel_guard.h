// A settings form is scrolled with the mouse wheel far more often than edited
// with it: a spin box or combo box takes the wheel only once the user has
// clicked or tabbed into it; until then the wheel scrolls the panel or dock
// around it, and no value moves under a passing pointer.
#pragma once

// Guards every spin box and combo box of the application, those made later
// included; later calls do nothing.
void guardFieldsFromWheel();
