// A library that defines the model exports' functions under their labels but
// exports none of them (see CMakeLists.txt): the export check must fail on it.
#include "frame/export.h"

extern "C" {

int SetPath() NEROLA_EXPORT_AS("_SetPath");
int GetID() NEROLA_EXPORT_AS("_GetID");
int Create() NEROLA_EXPORT_AS("_Create");

int SetPath() { return 0; }
int GetID() { return 0; }
int Create() { return 0; }

}  // extern "C"
