// fontconfig keeps its configuration reachable only from its memory-mapped
// cache files, which the leak checker does not scan, so what it loads once
// per process shows up as leaked at exit. Nothing of ours is covered by this.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
