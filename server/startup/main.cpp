/*
 * Process entry point: passes argc and argv to serverMain and returns its status.
 */
#include "server/startup/server_main.h"

int main(int argc, char** argv) { return icdserver::serverMain(argc, argv); }
