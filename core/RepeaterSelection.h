#pragma once

#include "core/MacRepeater.h"

#include <QMetaType>

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// Some records of a repeater list, in a chosen order, without copying them: the list itself
// (shared) and the positions of the chosen records in it. A search over a large list picks
// most of it; copying the records would cost an atomic use-count update for every text of
// every record, picking costs four bytes per record. Copies share both the list and the
// positions, so handing a selection between threads is cheap and safe.
class RepeaterSelection
{
public:
    class const_iterator;

    RepeaterSelection() = default;
    // Every record of the list, in its order.
    RepeaterSelection(MacRepeaterList records); // NOLINT(google-explicit-constructor): a list is a selection of itself
    // The records of `source` at these positions, in this order; every position must lie in
    // the list.
    RepeaterSelection(MacRepeaterList source, std::vector<quint32> positions);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    const MacRepeater &operator[](qsizetype i) const;
    const MacRepeater &at(qsizetype i) const { return (*this)[i]; }
    const MacRepeater &first() const { return (*this)[0]; }

    const_iterator begin() const;
    const_iterator end() const;
    const_iterator cbegin() const;
    const_iterator cend() const;

    // The chosen records as a list of their own: the source itself when every record of it is
    // chosen in order, a copy otherwise.
    MacRepeaterList toList() const;
    // The list the records are picked from, and the positions picked in it (null when the
    // selection is the whole list in order).
    const MacRepeaterList &source() const { return m_source; }
    const std::vector<quint32> *positions() const { return m_positions.get(); }
    // Same list and same positions, so the same records without comparing them.
    bool isSharedWith(const RepeaterSelection &other) const;

    friend bool operator==(const RepeaterSelection &a, const RepeaterSelection &b);
    friend bool operator==(const RepeaterSelection &a, const MacRepeaterList &b);

private:
    MacRepeaterList m_source;
    // Null when the selection is the whole source in order.
    std::shared_ptr<const std::vector<quint32>> m_positions;
};

class RepeaterSelection::const_iterator
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = MacRepeater;
    using difference_type = std::ptrdiff_t;
    using pointer = const MacRepeater *;
    using reference = const MacRepeater &;

    const_iterator() = default;
    const_iterator(const RepeaterSelection *selection, qsizetype index)
        : m_selection(selection)
        , m_index(index)
    {}

    reference operator*() const { return (*m_selection)[m_index]; }
    pointer operator->() const { return &(*m_selection)[m_index]; }
    reference operator[](difference_type n) const { return (*m_selection)[m_index + n]; }

    const_iterator &operator++()
    {
        ++m_index;
        return *this;
    }
    const_iterator operator++(int)
    {
        const_iterator old = *this;
        ++m_index;
        return old;
    }
    const_iterator &operator--()
    {
        --m_index;
        return *this;
    }
    const_iterator operator--(int)
    {
        const_iterator old = *this;
        --m_index;
        return old;
    }
    const_iterator &operator+=(difference_type n)
    {
        m_index += n;
        return *this;
    }
    const_iterator &operator-=(difference_type n)
    {
        m_index -= n;
        return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_index - b.m_index; }
    friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_index == b.m_index; }
    friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_index <=> b.m_index; }

private:
    const RepeaterSelection *m_selection = nullptr;
    qsizetype m_index = 0;
};

inline qsizetype RepeaterSelection::size() const
{
    return m_positions ? qsizetype(m_positions->size()) : m_source.size();
}

inline const MacRepeater &RepeaterSelection::operator[](qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < size());
    return m_positions ? m_source[qsizetype((*m_positions)[size_t(i)])] : m_source[i];
}

inline RepeaterSelection::const_iterator RepeaterSelection::begin() const
{
    return {this, 0};
}

inline RepeaterSelection::const_iterator RepeaterSelection::end() const
{
    return {this, size()};
}

inline RepeaterSelection::const_iterator RepeaterSelection::cbegin() const
{
    return begin();
}

inline RepeaterSelection::const_iterator RepeaterSelection::cend() const
{
    return end();
}

Q_DECLARE_METATYPE(RepeaterSelection)
