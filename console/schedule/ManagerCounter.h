#pragma once
// The id counters under "<product key>\Manager" ("MaxSID" schedules, "MaxRID" recordings,
// "MaxLID" local views): read the DWORD (1 when absent), add 1, write it back, return it; -1
// when "Manager" cannot be opened or created, the write fails or the counter has reached
// 0x7FFFFFFF (ids are positive int32). The first id is 2.
int AllocateManagerId(const char* counterName);
