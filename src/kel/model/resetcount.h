// How many times the application model has closed every database at once
// (KelApplication::reset). A view that keeps an identity across
// notifications tells by it that the database behind the identity was
// closed, even when the notification of that was swallowed (Open Workspace
// resets with the notifier suspended) and a database opened since has
// taken the same id.
#pragma once

#include <cstdint>

std::uint64_t kelApplicationResets();
