<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>FormatUtils</name>
    <message numerus="yes">
        <source>%n mins</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n mins</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n secs</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n sec</numerusform>
            <numerusform>%n secs</numerusform>
        </translation>
    </message>
</context>
</TS>
