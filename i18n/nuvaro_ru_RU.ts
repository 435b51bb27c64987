<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CustomTexts</name>
    <message>
        <source>Secret Chats</source>
        <translation>Секретные чаты</translation>
    </message>
    <message>
        <source>NUVARO secures all your data in your personal password-protected database. This password is used on your device only and is not available anywhere else.</source>
        <translation>NUVARO хранит все ваши данные в личной базе данных, защищённой паролем. Этот пароль используется только на вашем устройстве и больше нигде не доступен.</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Шифрование</translation>
    </message>
    <message>
        <source>Any information transfer between users is open sourced and based on verified cryptographic algorithms.</source>
        <translation>Любая передача информации между пользователями основана на открытых и проверенных криптографических алгоритмах.</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>Конфиденциальность</translation>
    </message>
    <message>
        <source>No messages or files are stored on any servers after delivery. They are immediately and irrevocably deleted, stored on end-user devices only.</source>
        <translation>После доставки сообщения и файлы не хранятся ни на одном сервере. Они сразу и безвозвратно удаляются и остаются только на устройствах пользователей.</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Безопасность</translation>
    </message>
    <message>
        <source>Should there be any changes to the device or its parts, e. g. replacement of a SIM-card, access to the app must be confirmed via a password.</source>
        <translation>При любых изменениях устройства или его частей, например при замене SIM-карты, доступ к приложению нужно подтвердить паролем.</translation>
    </message>
    <message>
        <source>Update Nuvaro</source>
        <translation>Обновите Nuvaro</translation>
    </message>
    <message>
        <source>You&apos;re using a version of Nuvaro that&apos;s no longer supported. Please update to the newest app version to use Nuvaro. Thanks!</source>
        <translation>Вы используете версию Nuvaro, которая больше не поддерживается. Чтобы пользоваться Nuvaro, обновите приложение до последней версии. Спасибо!</translation>
    </message>
</context>
</TS>
