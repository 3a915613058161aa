#include "authoring/fli_writer.h"

std::vector<uint8_t> WriteFli(const FliSource&) { return {}; }
