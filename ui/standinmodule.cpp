// Stands in for one of the windows' modules in their failure tests: with
// PIPIRUN_ENTRIES_SYMBOL, a table of an interface version no build has (the
// loader reads only that first field); without it, no table at all.
#ifdef PIPIRUN_ENTRIES_SYMBOL
extern "C" __attribute__((visibility("default"))) const int PIPIRUN_ENTRIES_SYMBOL = -1;
#else
extern "C" __attribute__((visibility("default"))) const int pipirun_stand_in_module = 0;
#endif
