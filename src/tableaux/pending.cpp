// Methods not built yet.
#include "pending.hpp"
#include "tableau.hpp"
