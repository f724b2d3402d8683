#pragma once

#include "bench/ui/testphases.h"
#include "storage/datamodule.h"

// The phases record their starts and ends through the data module.
class DmPhaseDatabase final : public IPhaseDatabase
{
public:
    explicit DmPhaseDatabase(TDM& dm)
        : m_dm(dm)
    {
    }

    bool isOpen() const override { return m_dm.connected(); }
    void AddPSITest(int test_type, int stock) override { m_dm.AddPSITest(test_type, stock); }
    void FinishPSITest(int Stock, int Num) override { m_dm.FinishPSITest(Stock, Num); }

private:
    TDM& m_dm;
};
