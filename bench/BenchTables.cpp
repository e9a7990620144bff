/*
 * Generates the tables the benchmarks run on, with contents that depend only on the record number,
 * so that runs can be compared. Each public function builds a header and passes it with a function
 * giving the values of record n to writeTable(), which writes the records through a buffered
 * Writer. Records have a fixed length, which readers rely on to step through the file.
 */
#include "BenchTables.h"

#include "ValueTransposition.h"
#include "QtbFormat.h"
#include "Text.h"

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace morvane::bench {

namespace {
// Titles in Windows-1251: "Наименование", "Код", "Описание", "Дата", "Количество".
const std::string Name = "\xCD\xE0\xE8\xEC\xE5\xED\xEE\xE2\xE0\xED\xE8\xE5";
const std::string Code = "\xCA\xEE\xE4";
const std::string Description = "\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5";
const std::string Date = "\xC4\xE0\xF2\xE0";
const std::string Quantity = "\xCA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xEE";

// Writes `descriptors` descriptors whatever the number of fields, as the record area must start at
// a fixed place. With three fields, the fourth is filled up as "Field 4", marked "0", of width 20.
std::string header(const std::vector<std::pair<std::string, int>>& fields, bool key, int descriptors)
{
    std::string out(qtb::FileTag);
    for (int k = 0; k < descriptors; ++k) {
        FieldDescriptor d;
        if (k < static_cast<int>(fields.size())) {
            d = {k == 0 && key ? std::string(qtb::KeyMarker) : std::string(qtb::OrdinaryMarker), "1",
                 fields[k].first, std::to_string(fields[k].second)};
        } else {
            d = {std::string(qtb::OrdinaryMarker), "0", "Field " + std::to_string(k + 1), "20"};
        }
        out += d.bytes();
    }
    return out;
}

// The destructor closes the file without emptying the buffer, so flushBuffer() must be the last
// call after the final put().
class Writer {
public:
    explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb"))
    {
        if (!f_)
            throw std::runtime_error("cannot write " + path);
    }
    ~Writer() { std::fclose(f_); }
    void put(const std::string& bytes)
    {
        buffer_ += bytes;
        // Whole puts are gathered, so the buffer may pass 1 MiB by part of one record before it is
        // written.
        if (buffer_.size() > (1 << 20))
            flushBuffer();
    }
    void flushBuffer()
    {
        std::fwrite(buffer_.data(), 1, buffer_.size(), f_);
        buffer_.clear();
    }

private:
    std::FILE* f_;
    std::string buffer_;
};

std::string record(long long n, bool live, const std::vector<std::pair<std::string, int>>& fields)
{
    std::string out(live ? qtb::LiveTag : qtb::DeletedTag);
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += fitWidth(encodeValue(fields[i].first), fields[i].second);
    out += qtb::NumberTag;
    out += fitWidth(std::to_string(n), qtb::NumberWidth);
    return out;
}

void writeTable(const std::string& path, const std::string& head, long long records, int descriptors,
                const std::function<std::vector<std::pair<std::string, int>>(long long)>& values)
{
    Writer w(path);
    w.put(head);
    // An empty table gets the placeholder in place of both records and end tag.
    if (records == 0) {
        w.put(std::string(qtb::Placeholder));
    } else {
        for (long long n = 1; n <= records; ++n)
            w.put(record(n, n % 50 != 0, values(n)));
        w.put(std::string(qtb::EndTag));
    }
    (void)descriptors;
    w.flushBuffer();
}
} // namespace

void writeMainTable(const std::string& path, long long records)
{
    writeTable(path, header({{Name, 20}, {Code, 10}, {Description, 30}}, false, qtb::MaxFields), records,
               qtb::MaxFields, [](long long n) {
                   // The multiplier scatters the names: record 1 is "Item 7919", record 13 is
                   // 102947 % 100003, "Item 2944". Sorting by this column therefore has real work
                   // to do.
                   return std::vector<std::pair<std::string, int>>{
                       {"Item " + std::to_string(n * 7919 % 100003), 20},
                       {std::to_string(n), 10},
                       {"Description of record " + std::to_string(n), 30}};
               });
}

void writeChildTable(const std::string& path, long long records, long long keys)
{
    writeTable(path, header({{Code, 10}, {Date, 10}, {Quantity, 20}}, true, qtb::MaxFields), records,
               qtb::MaxFields, [keys](long long n) {
                   // With 10000 keys, records 1, 10001 and 20001 share key 1, so the records of
                   // one key lie far apart. As 50 divides 10000, key 50 has only deleted records
                   // and key 5 only live ones.
                   return std::vector<std::pair<std::string, int>>{
                       {std::to_string((n - 1) % keys + 1), 10}, {"01.12.2026", 10}, {std::to_string(n % 997), 20}};
               });
}

void writeSixFieldTable(const std::string& path, long long bytes)
{
    // The last 15 bytes are the 4-byte record tag and the 11 bytes of number tag and number;
    // 10,000,000 bytes give 133333 records.
    const long long recordLength = 20 + 10 + 30 + 15;
    writeTable(path, header({{Name, 20}, {Code, 10}, {Description, 30}}, false, qtb::OldFieldCount),
               bytes / recordLength, qtb::OldFieldCount, [](long long n) {
                   return std::vector<std::pair<std::string, int>>{
                       {"Item " + std::to_string(n), 20}, {std::to_string(n), 10}, {"Old record", 30}};
               });
}

} // namespace morvane::bench
