// QyKey: identifies an object by a space, a number and a unique id.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class QyKey {
public:
    QyKey() = default;
    explicit QyKey(std::int32_t number) : m_number(number) {}
    QyKey(std::int32_t number, std::int32_t space) : m_number(number), m_space(space) {}

    bool isDefined() const { return m_number != 0; }
    bool hasUniqueId() const { return m_uniqueId != 0; }
    bool isNull() const { return !isDefined() && !hasUniqueId(); }

    std::int32_t getNumber() const { return m_number; }
    std::int32_t getSpace() const { return m_space; }
    std::int32_t getUniqueId() const { return m_uniqueId; }
    void setNumber(std::int32_t n) { m_number = n; }
    void setSpace(std::int32_t s) { m_space = s; }

    QyKey& operator++();
    // Returns a key of the old number, without space and unique id.
    QyKey operator++(int);

    // Asks the key server for a unique id and keeps it.
    void generate();

    // Defined keys compare by space and number, others by unique id.
    bool operator==(const QyKey& other) const;
    bool operator!=(const QyKey& other) const { return !(*this == other); }
    bool operator<(const QyKey& other) const;

    // "space:number", or the number alone.
    std::string toString(bool withSpace = true) const;
    // "space:number(uniqueId)".
    std::string toFullString() const;

private:
    friend std::istream& operator>>(std::istream& is, QyKey& key);

    std::int32_t m_number = 0;
    std::int32_t m_space = 0;
    std::int32_t m_uniqueId = 0;
};

// Reads one word, "space:number" or "number"; the unique id stays, and a part
// that is not a number leaves its field as it was.
std::istream& operator>>(std::istream& is, QyKey& key);
