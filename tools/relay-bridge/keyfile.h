#pragma once

#include "crypto.h"

#include <string>

// Reads the site key: the whole file, exactly linkframes::KeySize bytes; it is
// never written anywhere. False with a reason that names the file only.
bool readKeyFile(const std::wstring& path, crypto::Bytes& key, std::string& error);

// A warning when the key file's access list lets Everyone, Users or
// Authenticated Users read it; empty when only chosen accounts may.
std::string keyFileWarning(const std::wstring& path);
