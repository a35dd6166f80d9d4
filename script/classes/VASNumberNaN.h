#pragma once

// Number.NaN: the quiet NaN with the bits 0xFFF8000000000000. Static initialisers of the
// script classes (the default values of Rectangle and Point) call it before the program's
// entry function runs, so it depends on nothing that start-up builds.
double VASNumberNaN();
