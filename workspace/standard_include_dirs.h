// The development environments' own include directories, looked up once per process.
//
// Developer Studio 6 keeps them in the current user's registry; Visual Studio .NET in the
// per-user components file (under TALLOWMERE_LOCALAPPDATA here) and, when that gives
// nothing, in the machine's registry, where "$(VCInstallDir)" stands for its installation
// directory. Both lookups append to one list, which Resolve of both formats copies to the
// front of a file's include directories. A lookup that finds nothing appends Wine's Windows
// headers instead, where they are installed: the folders "msvcrt" then "windows" under
// TALLOWMERE_WINE_INCLUDE, by default /usr/include/wine/wine (Debian's libwine-dev); an
// empty TALLOWMERE_WINE_INCLUDE turns that off. Nothing is reported, and no lookup is tried
// again.
//
// Threads: the lookups run on the user-interface thread when a workspace object is created,
// never while a search runs; the search worker only reads the list.
#pragma once

#include <string>
#include <vector>

// Developer Studio 6 directories, then Visual Studio .NET ones, in the order looked up.
extern std::vector<std::string> g_standardIncludeDirs;

// Runs the Developer Studio 6 lookup unless it has run in this process.
void LoadDevStudioStandardIncludeDirs();

// Runs the Visual Studio .NET lookup unless it has run in this process.
void LoadVsNetStandardIncludeDirs();

// Empties the list and forgets both lookups, so that tests can run them again.
void ResetStandardIncludeDirs();
