#pragma once
// The pictures are compiled into the static library; this makes sure they are linked and registered.
namespace jx {
void initResources();
}
