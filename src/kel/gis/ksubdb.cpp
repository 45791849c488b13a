/*
 * Anchors the virtual destructor of KelSubDatabase in one translation unit.
 */
#include "kel/gis/ksubdb.h"

KelSubDatabase::~KelSubDatabase() = default;
