// The installation into the application model of what it gets from the file
// layer: every program that opens databases calls it first in its main.
#pragma once

// Fills kelServices() (kel/model/services.h); calling it again installs the
// same services again.
void installKelServices();
