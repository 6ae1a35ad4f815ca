/*
 * Formats GUIDs as upper-case text and compares them bytewise.
 */
#include <cstdio>
#include <cstring>

#include "host_framework.h"

void Zel_GuidToText(const GUID& g, char out[37]) {
  // 32 hex digits, 4 hyphens and the terminator make 37.
  std::snprintf(out, 37, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
}

bool Zel_GuidEqual(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
