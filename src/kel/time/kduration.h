// The one length of an event time that every view shows.
#pragma once

#include "kel/time/eventtime.h"

// Whole years from the start, then the days left, as a time of type DATE
// whose year counts the years and whose seconds count the days and hours
// left. A range runs from its start to its end date; a point lasts its own
// year, month, day or hour. Undefined for a time without a start or end date.
KelTime durationOf(const EventTime& when);
