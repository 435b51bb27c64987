<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
    <context>
        <name>ChatMemberListView</name>
        <message numerus="yes">
            <source>%n members</source>
            <translation>
                <numerusform>%n member</numerusform>
                <numerusform>%n members</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ChatWorkspace</name>
        <message numerus="yes">
            <source>You're trying to upload %n files, </source>
            <translation>
                <numerusform>You're trying to upload %n file, </numerusform>
                <numerusform>You're trying to upload %n files, </numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>but maximum %n files allowed at once</source>
            <translation>
                <numerusform>but maximum %n file allowed at once</numerusform>
                <numerusform>but maximum %n files allowed at once</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>DragAndDropDialog</name>
        <message numerus="yes">
            <source>Send %n file(s)</source>
            <translation>
                <numerusform>Send %n file</numerusform>
                <numerusform>Send %n files</numerusform>
            </translation>
        </message>
    </context>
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
    <context>
        <name>MessageCommentsFooter</name>
        <message numerus="yes">
            <source>%n comments</source>
            <translation>
                <numerusform>%n comment</numerusform>
                <numerusform>%n comments</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>MessagesSearchPresenter</name>
        <message numerus="yes">
            <source>Found %n messages</source>
            <comment>header text</comment>
            <translation>
                <numerusform>Found %n message</numerusform>
                <numerusform>Found %n messages</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>FilesAndMediaDialog</name>
        <message numerus="yes">
            <source>%n Files %1 %2</source>
            <comment>Title (total files / size)</comment>
            <translation>
                <numerusform>%n File %1 %2</numerusform>
                <numerusform>%n Files %1 %2</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>Forward N selected messages</name>
        <message numerus="yes">
            <source>Forward %n</source>
            <translation>
                <numerusform>Forward %n</numerusform>
                <numerusform>Forward %n</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>Deleted N selected messages</name>
        <message numerus="yes">
            <source>Delete %n</source>
            <translation>
                <numerusform>Delete %n</numerusform>
                <numerusform>Delete %n</numerusform>
            </translation>
        </message>
    </context>
</TS>
