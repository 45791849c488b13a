// The names of the databases that references have named, each kept once
// for the process and numbered from 1 in the order they came.
#pragma once

#include <cstdint>
#include <string>

// One more than the highest number given.
std::uint32_t kelReferenceNameCount();
// The name of a number below the count; the empty name for 0.
const std::string& kelReferenceName(std::uint32_t number);
