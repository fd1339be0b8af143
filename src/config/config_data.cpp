// SPDX-License-Identifier: Apache-2.0
// ConfigData: the configuration module behind the library's two
// configuration calls. It keeps the process-wide property table, reads the
// environment while that table does not exist, and finds subnodes and their
// variables by the names composed from the product code and the type.
//
// Every function writes entry and exit events; a function that returns a
// text or a table carries 0 in its exit event when it returns one and -1
// when it returns null.
#include "config_data.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "foundation/string_buffer.h"
#include "foundation/string_map.h"
#include "foundation/trace_scope.h"
#include "platform/environment.h"

namespace cpci {

KV_TRACE_UNIT();

namespace {

const char kProductCodeProperty[] = "VTJ_PRODUCT_CODE";
const char kDefaultSuffix[] = "DEFAULT";
// Subnode indexes up to this one are looked up one after the other, with
// their records; beyond it only the labels that exist are looked at, so
// that a count near INT_MAX does not mean two thousand million lookups.
const int kIndexesLookedUpInTurn = 10000;
const size_t kDefaultSuffixLength = sizeof(kDefaultSuffix) - 1;

// Created by the first setConfigurationProperty; owns its names and values.
StringMap* propertyTable = nullptr;

template <typename T>
T* exitWith(TraceScope& trace, T* result, int line = __builtin_LINE()) {
  trace.result(result != nullptr ? 0 : -1, line);
  return result;
}

char* copyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void releaseEntry(const char* key, void* value, void*) {
  std::free(const_cast<char*>(key));
  std::free(value);
}

// Stores copies of `name` (its first `nameLength` characters) and `value`
// in `table`, which owns them. An existing entry keeps its name and takes
// the new value; the replaced value and the unused name copy are released.
// False when there is no memory; the table is then unchanged.
bool storeCopies(StringMap* table, const char* name, size_t nameLength, const char* value) {
  char* nameCopy = copyText(name, nameLength);
  char* valueCopy = value != nullptr ? copyText(value, std::strlen(value)) : nullptr;
  if (nameCopy == nullptr || (value != nullptr && valueCopy == nullptr)) {
    std::free(nameCopy);
    std::free(valueCopy);
    return false;
  }
  if (!table->contains(nameCopy)) {
    table->insert(nameCopy, valueCopy);
    return true;
  }
  std::free(table->lookup(nameCopy));
  table->insert(nameCopy, valueCopy);
  std::free(nameCopy);
  return true;
}

// Composes "P_T" followed by `rest` (a null piece adds nothing) into `name`.
// False when P or T is null or there is no memory.
bool composeSubnodeName(StringBuffer& name, const char* productCode, const char* type,
                        std::initializer_list<const char*> rest) {
  if (productCode == nullptr || type == nullptr) return false;
  name.append(productCode);
  name.append("_");
  name.append(type);
  for (const char* piece : rest) name.append(piece);
  return name.text() != nullptr;
}

bool presentAndNotEmpty(const char* value) { return value != nullptr && *value != '\0'; }

// A property name of the form <prefix>_<variable>_<suffix>, seen from the
// prefix: the variable runs up to the name's last underscore that is not its
// last character; both parts are non-empty.
struct SubnodeProperty {
  const char* variable;
  size_t variableLength;
  const char* suffix;
};

// False for a name outside the prefix (a shorter one, or one of another type
// that merely starts like it) and for a name without room for a variable.
bool splitSubnodeProperty(const char* name, const char* prefix, size_t prefixLength, SubnodeProperty* out) {
  if (std::strncmp(name, prefix, prefixLength) != 0 || name[prefixLength] != '_') return false;
  const char* variable = name + prefixLength + 1;
  const char* lastUnderscore = nullptr;
  for (const char* p = variable; p[0] != '\0' && p[1] != '\0'; ++p) {
    if (*p == '_') lastUnderscore = p;
  }
  if (lastUnderscore == nullptr || lastUnderscore == variable) return false;
  out->variable = variable;
  out->variableLength = static_cast<size_t>(lastUnderscore - variable);
  out->suffix = lastUnderscore + 1;
  return true;
}

bool isDefaultSuffix(const char* suffix) {
  size_t length = std::strlen(suffix);
  if (length > kDefaultSuffixLength) length = kDefaultSuffixLength;
  return std::strncmp(suffix, kDefaultSuffix, length) == 0;
}

// First pass: the subnode's own values, those whose suffix is its index
// text. Returns how many were stored.
int collectInstanceVariables(StringMap* table, const char* prefix, size_t prefixLength, const char* indexText) {
  if (indexText == nullptr) return 0;
  int count = 0;
  for (StringMapIterator it = propertyTable->iterator(); it.hasNext();) {
    it.next();
    SubnodeProperty property;
    if (!splitSubnodeProperty(it.key(), prefix, prefixLength, &property)) continue;
    if (std::strcmp(property.suffix, indexText) != 0) continue;
    if (storeCopies(table, property.variable, property.variableLength, static_cast<const char*>(it.value()))) {
      ++count;
    }
  }
  return count;
}

// Second pass: for each variable still missing, the first default met in
// table order. Returns how many were stored.
int collectDefaultVariables(StringMap* table, const char* prefix, size_t prefixLength) {
  int count = 0;
  for (StringMapIterator it = propertyTable->iterator(); it.hasNext();) {
    it.next();
    SubnodeProperty property;
    if (!splitSubnodeProperty(it.key(), prefix, prefixLength, &property)) continue;
    if (!isDefaultSuffix(property.suffix)) continue;
    StringBuffer variable(property.variable, static_cast<int32_t>(property.variableLength));
    if (variable.text() == nullptr || table->contains(variable.text())) continue;
    if (storeCopies(table, property.variable, property.variableLength, static_cast<const char*>(it.value()))) {
      ++count;
    }
  }
  return count;
}

// True when the key of subnode `index` is `key`, with the record of the hit.
bool labelMatches(const char* productCode, const char* type, int index, const char* key, TraceScope& trace) {
  const char* found = getSubnodeKey(productCode, type, index);
  if (found == nullptr || std::strcmp(found, key) != 0) return false;
  TRACE_DETAIL("HIT: value %s which matches %s", found, key);
  return true;
}

// The n of a label "<prefix><n>" that ends at `terminator`, when n is
// written as "%d" writes it (no sign, no leading zero) and lies in
// (after, count]; otherwise 0. *rest receives the text after the terminator.
int labelIndex(const char* name, const StringBuffer& prefix, char terminator, int after, int count,
               const char** rest) {
  if (std::strncmp(name, prefix.text(), static_cast<size_t>(prefix.length())) != 0) return 0;
  const char* digit = name + prefix.length();
  if (*digit < '1' || *digit > '9') return 0;
  int64_t n = 0;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    n = n * 10 + (*digit - '0');
    if (n > count) return 0;
  }
  if (*digit != terminator || n <= after) return 0;
  *rest = digit + 1;
  return static_cast<int>(n);
}

// The smallest index in (after, count] whose label some property or
// environment variable gives as `key`; 0 when there is none. Only the labels
// that exist are looked at, however large the count.
int smallestLabelIndexOf(const char* productCode, const char* type, const char* key, int after, int count) {
  StringBuffer prefix;
  if (!composeSubnodeName(prefix, productCode, type, {"_IDLABEL_"})) return 0;
  int smallest = 0;
  const char* rest = nullptr;
  auto consider = [&](int index, const char* value) {
    if (index > 0 && value != nullptr && std::strcmp(value, key) == 0 && (smallest == 0 || index < smallest)) {
      smallest = index;
    }
  };
  if (propertyTable != nullptr) {
    for (StringMapIterator it = propertyTable->iterator(); it.hasNext();) {
      it.next();
      consider(labelIndex(it.key(), prefix, '\0', after, count, &rest), static_cast<const char*>(it.value()));
    }
    return smallest;
  }
  for (const char* const* entry = platform::environmentEntries(); *entry != nullptr; ++entry) {
    int index = labelIndex(*entry, prefix, '=', after, count, &rest);
    consider(index, index > 0 ? rest : nullptr);
  }
  return smallest;
}

// The index of `key` among the subnodes after `after`, up to `count`: each
// label found with that value is confirmed by the ordinary lookup, which
// reads what getenv reads when a name is set more than once.
int findLabelBeyond(const char* productCode, const char* type, const char* key, int after, int count,
                    TraceScope& trace) {
  if (*key == '\0') return 0;  // a blank label matches nothing
  for (int index = after;;) {
    index = smallestLabelIndexOf(productCode, type, key, index, count);
    if (index == 0 || labelMatches(productCode, type, index, key, trace)) return index;
  }
}

}  // namespace

void setConfigurationProperty(const char* name, const char* value) {
  TRACE_FUNCTION("setConfigurationProperty");
  if (name == nullptr) return;
  if (propertyTable == nullptr) propertyTable = new (std::nothrow) StringMap(64);
  if (propertyTable == nullptr) return;
  storeCopies(propertyTable, name, std::strlen(name), value);
}

const char* getConfigurationProperty(const char* name) {
  TRACE_FUNCTION("getConfigurationProperty");
  if (name == nullptr) return exitWith<const char>(trace, nullptr);
  if (propertyTable != nullptr) return exitWith(trace, static_cast<const char*>(propertyTable->lookup(name)));
  const char* value = platform::environmentValue(name);
  // The caller decides whether a missing property is a failure.
  if (value == nullptr) TRACE_ALWAYS(TRC_SEVERITY_WARNING, "%s not found in the environment", name);
  return exitWith(trace, value);
}

int getNumSubnodes(const char* productCode, const char* type) {
  TRACE_FUNCTION("getNumSubnodes");
  StringBuffer name;
  if (!composeSubnodeName(name, productCode, type, {"_COUNT"})) return trace.result(-1);
  const char* value = getConfigurationProperty(name.text());
  if (value == nullptr) {
    TRACE_ERROR("%s not set -- unable to determine number of subnodes from config", name.text());
    return trace.result(-1);
  }
  long count = std::strtol(value, nullptr, 10);
  if (count > INT_MAX) count = INT_MAX;
  if (count < INT_MIN) count = INT_MIN;
  return trace.result(static_cast<int>(count));
}

const char* getSubnodeKey(const char* productCode, const char* type, int index) {
  TRACE_FUNCTION("getSubnodeKey");
  char indexText[16];
  std::snprintf(indexText, sizeof indexText, "%d", index);
  StringBuffer name;
  if (!composeSubnodeName(name, productCode, type, {"_IDLABEL_", indexText})) {
    return exitWith<const char>(trace, nullptr);
  }
  const char* key = getConfigurationProperty(name.text());
  if (!presentAndNotEmpty(key)) {
    TRACE_WARNING("%s undefined or blank, skipping", name.text());
    return exitWith<const char>(trace, nullptr);
  }
  TRACE_DETAIL("Found subnode %s of type %s, index = %d", key, type, index);
  return exitWith(trace, key);
}

char* getSubnodeIndex(const char* productCode, const char* key, const char* type) {
  TRACE_FUNCTION("getSubnodeIndex");
  TRACE_DETAIL("Looking for index of subnode key %s", printable(key));
  int count = getNumSubnodes(productCode, type);
  if (count == -1) return exitWith<char>(trace, nullptr);
  int index = 0;
  if (key != nullptr) {
    int lookedUp = count < kIndexesLookedUpInTurn ? count : kIndexesLookedUpInTurn;
    for (int i = 1; i <= lookedUp && index == 0; ++i) {
      if (labelMatches(productCode, type, i, key, trace)) index = i;
    }
    if (index == 0 && count > lookedUp) index = findLabelBeyond(productCode, type, key, lookedUp, count, trace);
  }
  char* indexText = nullptr;
  if (index > 0) {
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "%d", index);
    indexText = copyText(digits, static_cast<size_t>(length));
  }
  TRACE_DETAIL("Returning index = %s", printable(indexText));
  return exitWith(trace, indexText);
}

const char* getSubnodeConfigurationVariable(const char* productCode, const char* type, const char* name,
                                            const char* indexText) {
  TRACE_FUNCTION("getSubnodeConfigurationVariable");
  if (name == nullptr) return exitWith<const char>(trace, nullptr);
  StringBuffer candidate;
  if (!composeSubnodeName(candidate, productCode, type, {"_", name, "_", indexText})) {
    return exitWith<const char>(trace, nullptr);
  }
  const char* value = getConfigurationProperty(candidate.text());
  if (presentAndNotEmpty(value)) return exitWith(trace, value);
  candidate.setLength(0);
  if (!composeSubnodeName(candidate, productCode, type, {"_", name, "_", kDefaultSuffix})) {
    return exitWith<const char>(trace, nullptr);
  }
  value = getConfigurationProperty(candidate.text());
  if (presentAndNotEmpty(value)) return exitWith(trace, value);
  return exitWith(trace, getConfigurationProperty(name));
}

const char* getSubnodeConfigurationProperty(const char* name, const char* type, const char* key) {
  TRACE_FUNCTION("getSubnodeConfigurationProperty");
  if (name == nullptr || type == nullptr) return exitWith<const char>(trace, nullptr);
  const char* productCode = getConfigurationProperty(kProductCodeProperty);
  if (productCode == nullptr) return exitWith<const char>(trace, nullptr);
  char* indexText = getSubnodeIndex(productCode, key, type);
  const char* value = getSubnodeConfigurationVariable(productCode, type, name, indexText);
  std::free(indexText);
  return exitWith(trace, value);
}

StringMap* getSubnodeInstanceEnv(const char* key, const char* type) {
  TRACE_FUNCTION("getSubnodeInstanceEnv");
  if (type == nullptr) return exitWith<StringMap>(trace, nullptr);
  const char* productCode = getConfigurationProperty(kProductCodeProperty);
  char* indexText = productCode != nullptr ? getSubnodeIndex(productCode, key, type) : nullptr;
  StringMap* table = new (std::nothrow) StringMap(64);
  if (table == nullptr) {
    std::free(indexText);
    return exitWith(trace, table);
  }
  int instanceCount = 0;
  int defaultCount = 0;
  StringBuffer prefix;
  if (propertyTable != nullptr && composeSubnodeName(prefix, productCode, type, {})) {
    size_t prefixLength = static_cast<size_t>(prefix.length());
    instanceCount = collectInstanceVariables(table, prefix.text(), prefixLength, indexText);
    defaultCount = collectDefaultVariables(table, prefix.text(), prefixLength);
  }
  std::free(indexText);
  TRACE_DETAIL("Found %d+%d variables for subnode %s:%s:%s", instanceCount, defaultCount, printable(productCode),
               printable(key), type);
  return exitWith(trace, table);
}

void freeSubnodeInstanceEnv(StringMap* table) {
  TRACE_FUNCTION("freeSubnodeInstanceEnv");
  if (table == nullptr) return;
  table->forEach(releaseEntry, nullptr);
  delete table;
}

void resetConfigurationProperties() {
  if (propertyTable == nullptr) return;
  propertyTable->forEach(releaseEntry, nullptr);
  delete propertyTable;
  propertyTable = nullptr;
}

}  // namespace cpci
