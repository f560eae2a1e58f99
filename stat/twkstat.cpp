// twkstat: the sysop's report of TWK_CONF.SYS.
#include "config/caller_record.h"

int main() { return 0; }
