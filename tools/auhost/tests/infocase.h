#pragma once
// A row of the property-info tables: what the unit's GetPropertyInfo answers for one property in one
// scope and element (status, and for a success the size and writability).

#include <cstdint>

#include <gtest/gtest.h>

#include "unit.h"

namespace auhost {

struct InfoCase
{
    uint32_t id, scope, element;
    int32_t status;
    uint32_t size;
    uint8_t writable;
};

inline void expectInfo(Unit& unit, const InfoCase& c)
{
    uint32_t size = 0;
    uint8_t writable = 9;
    EXPECT_EQ(unit.info(c.id, c.scope, c.element, size, writable), c.status) << c.id << " scope " << c.scope;
    EXPECT_EQ(writable, c.writable) << c.id << " scope " << c.scope;
    if (c.status == 0)
    {
        EXPECT_EQ(size, c.size) << c.id << " scope " << c.scope;
    }
}

} // namespace auhost
