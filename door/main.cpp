// twkdoor: the offline-mail door.
#include "door/door.h"

int main(int argc, char **argv) { return door_main(argc, argv); }
