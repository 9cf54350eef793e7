// The three exports of every model library, built from its kModelLibrary.
#include "frame/export.h"
#include "frame/model_library.h"
#include "frame/services.h"

extern "C" {

NEROLA_EXPORT const char* SetPath(const char* folder) NEROLA_EXPORT_AS("_SetPath");
NEROLA_EXPORT const char16_t* GetID() NEROLA_EXPORT_AS("_GetID");
NEROLA_EXPORT ModelInstance* Create() NEROLA_EXPORT_AS("_Create");

const char* SetPath(const char* folder) { return nerola::frame::SetDataFolder(folder); }

const char16_t* GetID() { return nerola::frame::kModelLibrary.identifier; }

ModelInstance* Create() { return nerola::frame::CreateInstance(nerola::frame::kModelLibrary); }

}  // extern "C"
