#pragma once
// The id counters under "<product key>\Manager" ("MaxSID" schedules, "MaxRID" recordings,
// "MaxLID" local views): read the DWORD (1 when absent), add 1, write it back, return it; -1
// when "Manager" cannot be opened or created or the write fails. The first id is 2.
int AllocateManagerId(const char* counterName);
