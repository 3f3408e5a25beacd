// Network play, as the engine's start-up reaches it.
//
// The net-module manager and its transport start with the engine, but the
// network layer sits above the lifecycle and a program that plays no network
// game links none. So the start-up row calls it through this table, which
// the network layer installs before the engine starts
// (`install_network_play` in networking/network_startup.h); without it the
// row does nothing and networking is not available.
#pragma once

struct lifecycle_network_hooks
{
	// Registers the transports and starts them; leaving is the network's own
	// exit procedure.
	void (*initialize_network)(void);
};

// NULL removes them (tests).
void install_lifecycle_network_hooks(const lifecycle_network_hooks *hooks);

// The row's call: does nothing without network play.
void initialize_network_when_linked(void);
