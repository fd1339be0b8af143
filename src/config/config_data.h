// SPDX-License-Identifier: Apache-2.0
// ConfigData: configuration properties and subnode descriptions for
// providers, answered from the process environment or from a property table
// that the provider fills itself.
//
// The property table is one process-wide StringMap (64 buckets) that owns
// copies of every name and value in it. It is created by the first
// setConfigurationProperty; from then on properties come from the table
// alone and the environment is no longer read.
//
// Subnodes are monitored instances of one type T under the product code P
// (the property "VTJ_PRODUCT_CODE"), described by properties named
//   P_T_COUNT        number of subnodes of type T
//   P_T_IDLABEL_i    key of subnode i, i counting from 1
//   P_T_N_i          variable N of subnode i
//   P_T_N_DEFAULT    variable N for every subnode of type T
//   N                variable N itself, the last fallback
//
// Returned texts are borrowed from the table or the environment unless a
// function says "new": they stay valid until the property is set again or
// the environment changes. Null arguments never crash: a null name or type
// gives null, a null key has no index. None of these functions lock; callers
// use them from one thread at a time.
#ifndef KV_CONFIG_CONFIG_DATA_H
#define KV_CONFIG_CONFIG_DATA_H

namespace cpci {

class StringMap;

// Stores copies of `name` and `value` in the property table, creating the
// table first if needed. A name already present keeps its entry and takes
// the new value; the replaced value copy is released. A null name is
// ignored; a null value is stored as an absent value.
void setConfigurationProperty(const char* name, const char* value);

// The property's value, or null. Without a property table the environment
// is read, and a missing variable writes the unconditional record
// "<name> not found in the environment".
const char* getConfigurationProperty(const char* name);

// The decimal value of P_T_COUNT (converted like atoi, no digits give 0), or
// -1 when it is not set or P or T is null.
int getNumSubnodes(const char* productCode, const char* type);

// The value of P_T_IDLABEL_<index>, or null when it is undefined or blank.
const char* getSubnodeKey(const char* productCode, const char* type, int index);

// New decimal text (released by the caller with free) of the index whose
// key equals `key` byte for byte, counting from 1; null when no key
// matches, when the count is not set, or when `key` is null.
char* getSubnodeIndex(const char* productCode, const char* key, const char* type);

// The first value that is present and not empty of P_T_N_<index text>
// (ending in "_" when the index text is null) and P_T_N_DEFAULT; otherwise
// the value of N as found, empty or null. Null when P, T or N is null.
const char* getSubnodeConfigurationVariable(const char* productCode, const char* type,
                                            const char* name, const char* indexText);

// getSubnodeConfigurationVariable for the subnode whose key is `key`, under
// the product code from "VTJ_PRODUCT_CODE"; null when that is not set or
// `name` or `type` is null.
const char* getSubnodeConfigurationProperty(const char* name, const char* type, const char* key);

// New table (give it back to freeSubnodeInstanceEnv) from variable name N to
// value, holding copies, of every stored property P_T_N_<suffix> of the
// subnode with key `key`: the subnode's own values (suffix equal to its
// index text) first, then for the variables still missing the first default
// met in table order (suffix D, DE, ... DEFAULT: the suffix agrees with
// "DEFAULT" over its own length, at most 7). Only the property table takes
// part, never the environment. A key without an index collects defaults
// only. Null when `type` is null or the table cannot be created.
StringMap* getSubnodeInstanceEnv(const char* key, const char* type);

// Releases the table and every name and value copy in it; null is ignored.
void freeSubnodeInstanceEnv(StringMap* table);

// For tests only: releases the property table and every copy in it, so that
// properties come from the environment again as at process start.
void resetConfigurationProperties();

}  // namespace cpci

#endif  // KV_CONFIG_CONFIG_DATA_H
