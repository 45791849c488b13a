/*
 * Defines the destructor of KelSubDatabase outside its header.
 */
#include "kel/model/ksubdb.h"

KelSubDatabase::~KelSubDatabase() = default;
