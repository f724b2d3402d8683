#pragma once

#include <QString>

// A device model as the model selector lists it: the database id and the name.
class TModel final
{
public:
    TModel(int aID, const QString& aName)
        : id(aID)
        , name(aName)
    {
    }

    int id = 0;
    QString name;
};
