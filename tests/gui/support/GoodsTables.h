#pragma once

#include "GuiTest.h"
#include "TableFile.h"

#include <string>
#include <vector>

// The goods tables the GUI tests write (values in Windows-1251, as the file holds them).
namespace morvane::test {

using Records = std::vector<std::vector<std::string>>;

// Goods by name and price: "Имя" 10, "Цена" 8.
inline Header pricedGoodsHeader()
{
    return tablefile::header({tablefile::field(cp("Имя"), 10), tablefile::field(cp("Цена"), 8)});
}

// Records named "товар1" .. "товарN" priced "1" for odd and "2" for even numbers.
inline Records numberedGoods(int count)
{
    Records out;
    for (int n = 1; n <= count; ++n)
        out.push_back({cp("товар") + std::to_string(n), n % 2 ? "1" : "2"});
    return out;
}

// Deliveries, a child of goods whose first field is "Код товара" 6: the key
// carries that title and size; then "Количество" 8.
inline Header deliveriesHeader()
{
    return tablefile::header(
        {tablefile::field(cp("Код товара"), 6, true, "*PK"), tablefile::field(cp("Количество"), 8)});
}

} // namespace morvane::test
