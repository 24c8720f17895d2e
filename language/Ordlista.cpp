/*
 * Builds the word map from kOrdlista once, on the first call of karta, reserving room for every
 * row and reading each text as UTF-8.
 */
#include "language/Ordlista.h"

namespace sprak
{
Karta byggKarta (const Ord* rader, std::size_t antal)
{
    Karta k;
    k.reserve (antal);
    for (std::size_t i = 0; i < antal; ++i)
        k.emplace (rader[i].first, juce::String::fromUTF8 (rader[i].second));   // emplace keeps the first row
    return k;
}

const Karta& karta()
{
    static const Karta k = byggKarta (kOrdlista, std::size (kOrdlista));
    return k;
}
} // namespace sprak
