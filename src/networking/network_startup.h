// Network play's place in the engine's start-up: a program that plays
// network games installs it before the engine starts, and the start-up row
// then registers and starts the transports.
#pragma once

void install_network_play(void);
// The start-up row's work: the net-module manager with its modules, the
// TCP/IP module started, and their release at exit. Once per run.
void initialize_network_play(void);
