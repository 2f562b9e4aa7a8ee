// The text of one content or filter line. A record, not a service: no call points.
#pragma once

#include <string>

class CContentItem {
public:
    CContentItem() {}
    void SetContent(const std::string& content) { m_Content = content; }
    const std::string& GetContent() const { return m_Content; }

private:
    std::string m_Content;
};
