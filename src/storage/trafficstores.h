#pragma once

#include "storage/traffic/trafficstore.h"

#include <memory>

class QSqlDatabase;

namespace TrafficStores {

// The traffic store of the backend db is a connection to: a server's store on
// db itself, the embedded database's on a connection of its own to db's file.
std::unique_ptr<TrafficStore> open(const QSqlDatabase& db);

} // namespace TrafficStores
