// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 list: the cameras in the library's device table.
#include <ornis64.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "camera_values.h"
#include "commands.h"
#include "json_text.h"

namespace cli {
namespace {

// Lists the cameras the library enumerates, as a table or as a JSON array. RunList copies the
// names and version of each device into a ListEntry, and the two printers work from these entries
// without calling the library again. With no camera a notice goes to standard error and the table
// is left out, while JSON still prints an empty array; the exit status is 0 either way.
struct ListEntry {
  int32_t index;
  std::string product;
  std::string serial;
  std::string mcu1Version;
};

void PrintTable(const std::vector<ListEntry> &entries) {
  // Each width starts at the length of its heading and grows to the longest value; two blanks are
  // added when printing, so a longest serial of 10 characters gives a column of 12.
  std::size_t productWidth = 7;  // "PRODUCT"
  std::size_t serialWidth = 6;   // "SERIAL"
  for (const ListEntry &entry : entries) {
    productWidth = std::max(productWidth, entry.product.size());
    serialWidth = std::max(serialWidth, entry.serial.size());
  }
  // std::left stays set on the stream and so holds for the rows below too, while setw applies to
  // the next field only and has to be repeated.
  std::cout << std::left << std::setw(7) << "INDEX" << std::setw(productWidth + 2) << "PRODUCT"
            << std::setw(serialWidth + 2) << "SERIAL"
            << "MCU1\n";
  for (const ListEntry &entry : entries)
    std::cout << std::setw(7) << entry.index << std::setw(productWidth + 2) << entry.product
              << std::setw(serialWidth + 2) << entry.serial << entry.mcu1Version << '\n';
}

void PrintJson(const std::vector<ListEntry> &entries) {
  std::cout << '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ListEntry &entry = entries[i];
    std::cout << (i ? ",\n " : "") << "{\"index\": " << entry.index
              << ", \"product\": " << JsonQuoted(entry.product)
              << ", \"serial\": " << JsonQuoted(entry.serial)
              << ", \"mcu1_version\": " << JsonQuoted(entry.mcu1Version) << '}';
  }
  std::cout << "]\n";
}

}  // namespace

int RunList(Arguments &args) {
  bool json = false;
  while (args.AtOption()) {
    const std::string option = args.TakeOption();
    if (option == "--json")
      json = true;
    else
      throw UsageError("unknown option " + option);
  }
  args.ExpectEnd();

  std::vector<ListEntry> entries;
  const int32_t count = ls_enumdevices();
  for (int32_t i = 0; i < count; ++i)
    entries.push_back({i, ls_getproductname(i), ls_getserialnumber(i), VersionText(ls_getmcu1version(i))});
  if (entries.empty()) std::cerr << "No DEVICES FOUND\n";

  if (json)
    PrintJson(entries);
  else if (!entries.empty())
    PrintTable(entries);
  return 0;
}

}  // namespace cli
