#pragma once

// JavaScript run in a loaded report before it is printed: repeats each
// table's heading row on every page, scales the print down to the sheet's
// printable width no further than a smallest text size, and lays a table that
// is still too wide out for print as groups of its columns. %1: the printable
// width in CSS pixels; %2: the smallest text size in points. Answers the zoom.
extern const char* const PrintFitScript;
