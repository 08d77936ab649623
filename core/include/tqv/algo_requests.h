// Request records of the algorithm functions (154 to 194) that the HMI, the
// printout and the mission summary fill and the algorithm presenters read.
// In memory only, on the caller's thread: the words that carry addresses
// are pointers, so never store or send these records as bytes.
#pragma once

#include <platform/types.h>

struct VarX;

// A copy of a live list (functions 162 to 167, 171, 172): `count` elements
// of 32 bytes into `buffer`. Function 182 takes the same record with a
// 32-bit flag as its buffer.
struct AlgoListRequest {
  DWORD reserved0;
  void* buffer;
  DWORD reserved2;
  DWORD count;
};

// One output by identifier (functions 173 to 175, 181), named after
// FX_ALGO_GET_OUTPUT_REF: function 173 writes into `address` where the
// live element's slot of `dataType` lies (1 the 8-bit slot, 4 the double);
// function 174 reads `address` as the destination of a double.
struct AlgoOutputRequest {
  DWORD outputId;
  void* address;
  DWORD words2to13[12];
  DWORD dataType;  // the configured data type (kDataTypeBool ... kDataTypeDouble)
  DWORD word15;
};

// The score list (functions 184 and 186): up to `capacity` elements into `items`.
struct AlgoScoreListRequest {
  DWORD capacity;
  VarX* items;
};
