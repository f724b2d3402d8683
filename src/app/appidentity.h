#pragma once

// Names the program to the toolkit (name and version). It sets no display
// name: the window system would add one to every window title
// ("Соединение — Orvek ПСИ"), while each window shows exactly its own caption.
void setApplicationIdentity();
