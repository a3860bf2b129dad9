// Registration of the registry's classes with the host's framework, through its
// registration library.
#pragma once

#include <cstdint>

#include "module/class_registry.h"
#include "platform/com_types.h"
#include "registrar/zqintrfu.h"

// The HRESULT for a result of the registration library; S_OK only for success.
HRESULT RegistrationResultToHresult(tagZQINTRFCRESULT result);

// Hands `count` rows, in order, to the library. Stops at the first refusal and returns its
// mapped result; rows handled before it stay registered.
HRESULT RegisterClasses(HINSTANCE module, const PluginClassEntry* rows, int32_t count);
HRESULT UnregisterClasses(const PluginClassEntry* rows, int32_t count);
