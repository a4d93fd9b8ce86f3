#pragma once
// The mod loader: scans the mods folder and loads every mod found. Called
// once by the entry after the renderer is up and before sound and pads.
void Mods_LoadAll();
