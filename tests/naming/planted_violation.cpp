// Breaks the naming rule on purpose: a member in neither allowed form. The test
// naming_rule_catches_a_planted_violation expects scripts/check-naming to refuse it.
class CPlantedCounter {
public:
    int Count() const { return m_count; }

private:
    int m_count = 0;
};
